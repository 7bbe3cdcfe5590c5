#pragma once
// What a process that must end at once leaves of its own, and its removal.
// When a signal asks the program to end and a worker does not return from a
// library call, the ordinary ending (cancel, then every destructor) never
// comes; the program then removes its temporary files and its spool folders
// from here and ends without waiting for the worker.
//
// The folders are noted as they come into use (which may allocate and lock);
// the removal allocates nothing, takes no lock and calls only functions that
// are safe in a signal handler, so that it cannot wait on a lock a stuck
// thread holds. Folders whose path is PATH_MAX bytes or longer are left to the
// next start, which removes the files of dead processes.
#include <string>

// Notes a folder that the temporary files of this process's writes go into
// (named kTemporaryFilePrefix, this process's id, "-"). The most recent
// folders are kept when very many are noted.
void NoteTemporaryFileFolder(const std::string& absoluteFolder);

// Notes a folder that is this process's alone (the spool): everything in it
// and the folder itself go. The number to forget it by, or -1 when it cannot
// be noted.
int NoteOwnFolder(const std::string& absoluteFolder);
void ForgetOwnFolder(int number);

// Removes this process's temporary files from the noted folders, and the
// noted folders of its own with what they hold. Safe in a signal handler.
void RemoveOwnFilesAtOnce();
