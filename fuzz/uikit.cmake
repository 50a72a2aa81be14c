# Button strip files of the style folder.
kyl_fuzzer(bmp_strip_fuzzer ${CMAKE_CURRENT_LIST_DIR}/bmp_strip_fuzzer.cpp kyluikitcore)
