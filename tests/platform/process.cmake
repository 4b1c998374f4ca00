# Starting programs without a shell, and the process list.
olvo_add_gtest(process_test SOURCES process_test.cpp LIBS olvo_process olvo_test_support)
