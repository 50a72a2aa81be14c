# The single-player records: the playback module's entry point with arbitrary command records,
# and the playback window's logic with arbitrary module events.
kyl_fuzzer(playback_event_fuzzer ${CMAKE_CURRENT_LIST_DIR}/playback_event_fuzzer.cpp kylplaybackcore)
if(TARGET QnSinglePlayerV2)
  kyl_fuzzer(qnsp_command_fuzzer ${CMAKE_CURRENT_LIST_DIR}/qnsp_command_fuzzer.cpp QnSinglePlayerV2 kylplaybackcore
    kylplatform)
endif()
