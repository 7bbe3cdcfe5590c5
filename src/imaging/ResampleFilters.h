#pragma once
// The resampling filters behind TResampleFilter.
//
// Most members are convolution kernels: a function of the distance in source
// pixels and the support beyond which it is zero. When shrinking, the kernel
// is stretched by the scale (and its support with it) so that every source
// pixel contributes; when enlarging it is used as it is.
#include "IETypes.h"

enum class ResampleMethod {
  Convolution,  // a weighted sum with a kernel
  Nearest,      // the source pixel nearest to the output pixel's centre
  Darkest,      // the smallest value of the source pixels under the output pixel
  Brightest,    // the largest value of the source pixels under the output pixel
};

struct ResampleKernel {
  double (*Function)(double x) = nullptr;
  double Support = 0.0;  // Function(x) is 0 for |x| >= Support
  const char* Name = "";
};

ResampleMethod ResampleMethodOf(TResampleFilter filter);
// The kernel of a convolution filter (the nearest classic kernel for the
// members named after another library's filters).
ResampleKernel ResampleKernelOf(TResampleFilter filter);
