# Starting programs without a shell, and the process list.
if(TARGET olvo_process)
  olvo_add_gtest(process_test SOURCES process_test.cpp LIBS olvo_process olvo_test_support)
endif()
