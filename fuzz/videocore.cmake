# A recorder's MJPEG stream, split into its pictures from bytes alone.
kyl_fuzzer(mjpeg_stream_fuzzer ${CMAKE_CURRENT_LIST_DIR}/mjpeg_stream_fuzzer.cpp kylvideocore)
