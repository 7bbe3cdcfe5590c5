#pragma once
#include <stdexcept>
#include <string>

// An operation on a picture failed; the message says what and why.
class ImagingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A picture, or an operation's result, would exceed the size guard.
class PictureTooLargeError : public ImagingError {
 public:
  using ImagingError::ImagingError;
};
