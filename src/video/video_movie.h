// A video file that the platform's movie player plays, behind the video player's operations.
#pragma once

#include <cstdint>

struct qzVideoPlayer;

// Opens the file with the platform's movie player: 0 with the handle (the movie player's
// operations), the frame size and the duration (ms); else the movie player's error.
int OpenMovieVideoPlayer(const char* file, qzVideoPlayer** handle, int32_t* width, int32_t* height, uint32_t* duration);
