# Records a live-view child sends, and the host list file the children read.
kyl_fuzzer(lumbox_record_fuzzer ${CMAKE_CURRENT_LIST_DIR}/lumbox_record_fuzzer.cpp kyllumboxrecords)
kyl_fuzzer(lumbox_host_list_fuzzer ${CMAKE_CURRENT_LIST_DIR}/lumbox_host_list_fuzzer.cpp kyllumboxrecords)
