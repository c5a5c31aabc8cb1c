# A small command-line front end of the HTML mail sanitiser for the browser
# tests (tests/browser/html_sanitizer.test.mjs); it sits beside the qavo
# executable in the build folder.
qavo_text_copies(QAVO_SANITIZER_TOOL_COPY ${CMAKE_SOURCE_DIR}/tests/support/html_mail_sanitizer_tool.cpp)
add_executable(html_mail_sanitizer_tool ${QAVO_SANITIZER_TOOL_COPY})
target_link_libraries(html_mail_sanitizer_tool PRIVATE qavo_core)
