#pragma once
// Lets the threads of a long command wait before they allocate a picture, so
// that the pictures decoded side by side stay within a memory budget: a
// picture that would not fit waits for others to be handed on, before any of
// its pixels are decoded. Every picture a codec decodes is allocated through
// TIEBitmap::Allocate, which asks the calling thread's gate, if it has one.
#include <cstddef>
#include <functional>
#include <utility>

class TAllocationGate {
 public:
  virtual ~TAllocationGate() = default;
  // Called on the gated thread before bytes of pixels are allocated. May
  // wait; answers false to refuse the memory when the work is given up (a
  // cancelled command): the picture is then not allocated, and its decoding
  // fails as when it is refused for its size.
  virtual bool BeforeAllocate(std::size_t bytes) = 0;
};

// A gate that runs a function (which may wait or refuse as above).
class TAllocationGateFunction : public TAllocationGate {
 public:
  explicit TAllocationGateFunction(std::function<bool(std::size_t)> before) : before_(std::move(before)) {}
  bool BeforeAllocate(std::size_t bytes) override { return before_(bytes); }

 private:
  std::function<bool(std::size_t)> before_;
};

// Whether the calling thread may go on to allocate bytes: true without a gate.
bool GateAllows(std::size_t bytes);

// Installs a gate on the calling thread for the life of the scope (nested
// scopes: the innermost counts).
class TAllocationGateScope {
 public:
  explicit TAllocationGateScope(TAllocationGate* gate);
  ~TAllocationGateScope();
  TAllocationGateScope(const TAllocationGateScope&) = delete;
  TAllocationGateScope& operator=(const TAllocationGateScope&) = delete;

  // The calling thread's gate, or nullptr.
  static TAllocationGate* Current();

 private:
  TAllocationGate* outer_;
};
