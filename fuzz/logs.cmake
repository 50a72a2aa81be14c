# Log replies, log times and playback texts.
kyl_fuzzer(log_reply_fuzzer ${CMAKE_CURRENT_SOURCE_DIR}/log_reply_fuzzer.cpp kylwebclient)
kyl_fuzzer(playback_text_fuzzer ${CMAKE_CURRENT_SOURCE_DIR}/playback_text_fuzzer.cpp kylwebclient)
kyl_fuzzer(plate_crop_fuzzer ${CMAKE_CURRENT_SOURCE_DIR}/plate_crop_fuzzer.cpp kylimages)
