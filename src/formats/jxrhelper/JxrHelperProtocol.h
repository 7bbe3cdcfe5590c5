#pragma once
// How the program and its HD Photo helper (ct-jxr-decode) talk. The helper
// is started with three descriptors:
//   3  a memory file holding the file's bytes,
//   4  a stream socket to the program,
//   5  a memory file it sizes and fills with the decoded region.
// It sends a report of the facts and waits for the reduction to decode (0:
// none, the program refused the picture); then it decodes and sends the
// final report (done, or a message) and ends. A helper that dies sends
// nothing more: the program sees the socket close.
#include "JxrDecoding.h"

constexpr int kJxrInputFd = 3;
constexpr int kJxrControlFd = 4;
constexpr int kJxrOutputFd = 5;
// The helper's name, beside the program or in its module folder.
constexpr const char* kJxrHelperName = "ct-jxr-decode";

struct JxrReport {
  bool facts = false;  // true: facts is set and an answer awaited; false: the end, decoded is set
  JxrFacts pictureFacts;
  JxrDecoded decoded;
};

struct JxrAnswer {
  int scale = 0;  // the reduction to decode; 0 to stop
};
