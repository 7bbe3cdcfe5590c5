#pragma once
// Spreading one imaging operation over a small pool of worker threads.
//
// An operation splits its work into independent pieces (rows of the output)
// and calls ParallelFor; the call returns when every piece is done. Each piece
// is computed by exactly the same code whichever thread runs it, so results
// never depend on the number of threads.
#include <functional>

// The number of threads an operation may use (at least 1).
int ImagingThreadCount();
// 1 = everything on the calling thread; 0 = one per processor the program
// may run on (AvailableProcessorCount when first used, at most 16).
void SetImagingThreadCount(int count);

// Calls body(first, last) over consecutive sub-ranges that together cover
// [begin, end) exactly once; sub-ranges hold at least minChunk items (except
// when the whole range is smaller). Called from inside a body it runs on the
// calling thread. An exception thrown by a body is passed on to the caller
// after all pieces have stopped.
void ParallelFor(int begin, int end, int minChunk, const std::function<void(int first, int last)>& body);

// While it lives, every ParallelFor of the calling thread runs on that thread
// alone: for a command's workers when each already has a processor of its
// own, where helpers would only crowd the processors and wake for nothing.
class TSerialImagingScope {
 public:
  TSerialImagingScope();
  ~TSerialImagingScope();
  TSerialImagingScope(const TSerialImagingScope&) = delete;
  TSerialImagingScope& operator=(const TSerialImagingScope&) = delete;

 private:
  bool wasSerial_;
};
