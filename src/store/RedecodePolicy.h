#pragma once
#include <cstddef>
#include <cstdint>

// Which pictures the store keeps decoded instead of decoding them again from
// the file's bytes: those whose decoding is costly or runs outside the
// program (metafiles go through a child process, PDF pages through the
// plug-in), so that doing it again for a picture dropped from memory is not
// worth its risk. Such an entry's decoded picture goes into the spool when
// memory is short, and its file's bytes are let go.
bool KeepsDecodedPicture(int fileType);

// The largest picture, in bytes, that a preview read for the strip decodes
// whole within the budget: a quarter of it. A larger one (a page of a page
// bomb, a near-guard picture) is shrunk from its rows as they are decoded,
// where its reader can, so that a few of them in flight stay within the budget.
std::int64_t WholePreviewLimit(std::size_t budget);
