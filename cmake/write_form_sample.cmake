# A small program for the browser tests: it writes pages with the write-mail
# form from fixed sample data to standard output, so that Chromium can run
# the form's scripts on them.
qavo_text_copies(QAVO_WRITE_FORM_SAMPLE_COPY ${CMAKE_SOURCE_DIR}/tests/browser/tools/write_form_sample.cpp)
add_executable(write_form_sample ${QAVO_WRITE_FORM_SAMPLE_COPY})
target_link_libraries(write_form_sample PRIVATE qavo_core)
