# The batch benchmark's input maker (bench/batch.sh runs the comparison).
if(TARGET lumivance_test_support)
  add_executable(lumivance-make-batch-inputs MakeBatchInputs.cpp)
  target_link_libraries(lumivance-make-batch-inputs PRIVATE lumivance_core lumivance_test_support)
endif()
