# Short replies (log-in, registration, log-out, operations) and device list / status replies,
# fed through the web-service client's dispatch.
kyl_fuzzer(short_reply_fuzzer ${CMAKE_CURRENT_LIST_DIR}/short_reply_fuzzer.cpp kylwebclient)
kyl_fuzzer(device_reply_fuzzer ${CMAKE_CURRENT_LIST_DIR}/device_reply_fuzzer.cpp kylwebclient)
