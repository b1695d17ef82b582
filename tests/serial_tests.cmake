# Run by ctest after the tests are listed (TEST_INCLUDE_FILES of the build folder): tests that
# measure real time (sound heard in time with pictures, frames paced by a clock, input events
# arriving on time) run alone, so that a parallel ctest on a loaded machine does not starve the
# threads whose timing they check (stretches of sound a tenth of a second long, pauses measured in
# the sound heard, positions read against the sound heard up to them: a device thread starved for
# longer than it catches up on drops the time it missed, and the sound falls behind the clock).
# The allocation-failure sweep runs the timing tests too, under the same rule: its twins are the
# ones `make test` runs.
set_tests_properties(VideoE2E.NativeFilmIsHeardInTimeWithItsPictures VideoLayerE2E.LayerCommandsAndRefusals
                     InputScriptRun oom.VideoE2E.NativeFilmIsHeardInTimeWithItsPictures
                     oom.VideoLayerE2E.LayerCommandsAndRefusals
                     FilmSoundE2E.FilmsKeepEveryBeepWholeThroughStartsSeeksAndPauses
                     FilmSoundE2E.MusicSeeksLandWhereAskedInEveryFormat
                     FilmSoundE2E.MusicPositionIsWhatHasBeenHeardAtEveryRate
                     FilmSoundE2E.FilmsKeepTheirSoundWithThePicturesThroughSwitchesToFullScreen
                     SoundChannelE2E.ChannelsHandedOnAfterAPannedSampleAreHeardCentredAtTheirOwnVolume
                     oom.SoundChannelE2E.ChannelsHandedOnAfterAPannedSampleAreHeardCentredAtTheirOwnVolume
                     MusicStreamE2E.ScriptFedStreamPausedAndResumedLosesNothing
                     oom.MusicStreamE2E.ScriptFedStreamPausedAndResumedLosesNothing PROPERTIES RUN_SERIAL TRUE)
