# The host list file: the cipher's envelope and padding, and the decrypted JSON.
kyl_fuzzer(host_list_file_fuzzer ${CMAKE_CURRENT_LIST_DIR}/host_list_file_fuzzer.cpp kylsession)
