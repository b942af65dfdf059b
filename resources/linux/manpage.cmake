# Writes a gzipped manual page from a program's --help, at build time.
# -D HELP2MAN, PROGRAM, NAME (the one-line summary), VERSION, INCLUDE (help2man include file),
# EPOCH (the release date, for the page's date), OUTPUT (the .1.gz to write).
cmake_minimum_required(VERSION 3.25)

get_filename_component(page ${OUTPUT} NAME_WLE)
get_filename_component(dir ${OUTPUT} DIRECTORY)
set(raw ${dir}/${page})

# The page's date is the release's, not the day of the build.
set(ENV{SOURCE_DATE_EPOCH} ${EPOCH})
set(ENV{LC_ALL} C.UTF-8)
execute_process(
  COMMAND ${HELP2MAN} --no-info --section=1 --version-string=${VERSION}
    --name=${NAME} --include=${INCLUDE} --output=${raw} ${PROGRAM}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed on ${PROGRAM}: ${status}")
endif()

# help2man only knows a capitalised "Usage:" and dashed options: the include file gives the
# synopsis, and the command lists ("  name ARGS" then the indented text) become tagged paragraphs.
file(READ ${raw} text)
string(REGEX REPLACE "\n(\\.PP\n)?usage: [^\n]*" "" text "${text}")
string(REGEX REPLACE "\\.IP\n([^.\n][^\n]*)\n\\.IP\n" ".TP\n\\\\fB\\1\\\\fR\n" text "${text}")
file(WRITE ${raw} "${text}")

execute_process(COMMAND gzip -9nf ${raw} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed on ${raw}: ${status}")
endif()
