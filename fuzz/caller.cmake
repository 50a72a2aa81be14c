# The caller's copy-data records, and the copy-data frame reader under every record.
kyl_fuzzer(caller_record_fuzzer ${CMAKE_CURRENT_LIST_DIR}/caller_record_fuzzer.cpp kylapp)
kyl_fuzzer(copydata_frame_fuzzer ${CMAKE_CURRENT_LIST_DIR}/copydata_frame_fuzzer.cpp kylplatform)
