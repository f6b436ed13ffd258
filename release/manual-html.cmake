# The Windows manual as the page tobrenzel.html: mandoc's HTML, with the
# stylesheet manual.css inside it (mandoc -Ostyle= would only link a file
# beside it), titled as a Windows program's manual where mandoc names a
# Unix manual's section and volume ("TOBRENZEL.EXE(1)", "General Commands
# Manual"), and with CR LF, as every text in the .zip.
# Usage: cmake -DMANDOC=... -DMANUAL=... -DSTYLE=... -DVERSION=... -DOUTPUT=...
#              -P manual-html.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${MANDOC} -Thtml ${MANUAL} OUTPUT_VARIABLE html COMMAND_ERROR_IS_FATAL ANY)
file(READ ${STYLE} style)
string(FIND "${html}" "</style>" end)
if(end EQUAL -1)
  message(FATAL_ERROR "mandoc's HTML of ${MANUAL} has no <style> element")
endif()
string(REGEX REPLACE "\n$" "" style "${style}")
string(REPLACE "\n" "\n    " style "    ${style}")
string(SUBSTRING "${html}" 0 ${end} before)
string(SUBSTRING "${html}" ${end} -1 after)
string(REGEX REPLACE "\n *$" "\n" before "${before}")
set(html "${before}${style}\n  ${after}")
string(REGEX REPLACE "<title>[^<]*</title>" "<title>tobrenzel.exe ${VERSION}: manual</title>" html "${html}")
string(REPLACE ">TOBRENZEL.EXE(1)<" ">tobrenzel.exe<" html "${html}")
string(REPLACE ">General Commands Manual<" ">Manual for Windows<" html "${html}")
string(REPLACE "\n" "\r\n" html "${html}")
file(WRITE ${OUTPUT} "${html}")
