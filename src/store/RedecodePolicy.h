#pragma once
// Which pictures the store keeps decoded instead of decoding them again from
// the file's bytes: those whose decoding is costly or runs outside the
// program (metafiles go through a child process, PDF pages through the
// plug-in), so that doing it again for a picture dropped from memory is not
// worth its risk. Such an entry's decoded picture goes into the spool when
// memory is short, and its file's bytes are let go.
bool KeepsDecodedPicture(int fileType);
