# The rights file the calling application writes for its operator.
kyl_fuzzer(rights_file_fuzzer ${CMAKE_CURRENT_LIST_DIR}/rights_file_fuzzer.cpp kylrightsfile)
