# A small program for the browser tests: it writes pages with the write-mail
# form from fixed sample data to standard output, so that Chromium can run
# the form's scripts on them.
add_executable(write_form_sample ${CMAKE_SOURCE_DIR}/tests/browser/tools/write_form_sample.cpp)
target_link_libraries(write_form_sample PRIVATE qavo_core)
