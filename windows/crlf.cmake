# Writes INPUT to OUTPUT with Windows's line ends, for Notepad's sake:
#   cmake -DINPUT=... -DOUTPUT=... -P crlf.cmake
file(READ ${INPUT} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
