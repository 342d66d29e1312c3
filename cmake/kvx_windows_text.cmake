# Writes OUT from IN with Windows line ends (cmake -DIN=... -DOUT=... [-DGROFF=...] -P this file).
# With GROFF, IN is a manual page and OUT its plain-text rendering: no overstrikes, no escape
# sequences; any groff diagnostic fails.
if(GROFF)
  execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou ${IN} OUTPUT_VARIABLE text
                  ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
    message(FATAL_ERROR "${IN}: groff failed: ${errors}")
  endif()
else()
  file(READ ${IN} text)
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
