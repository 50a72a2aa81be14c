# The language file's XML.
kyl_fuzzer(language_xml_fuzzer ${CMAKE_CURRENT_LIST_DIR}/language_xml_fuzzer.cpp kyllanguage)
