// A video file that the platform's movie player plays, behind the video player's operations.
#pragma once

#include <cstdint>

struct qzVideoPlayer;

// Opens the file with the platform's movie player: 0 with the handle (the movie player's
// operations), the frame size and the duration (ms); else the movie player's error (ERR_LOADVIDEO
// naming the file). A file that a file adapter of the adapter list serves is copied to a temporary
// file first, which the movie player plays and the close deletes (ERR_READFILE, ERR_WRITEFILE,
// ERR_READ, ERR_WRITE or ERR_MEM when it cannot be copied).
int OpenMovieVideoPlayer(const char* file, const char* adapterList, qzVideoPlayer** handle, int32_t* width,
                         int32_t* height, uint32_t* duration);
