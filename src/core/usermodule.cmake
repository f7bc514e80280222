target_link_libraries(qel_core PUBLIC ${CMAKE_DL_LIBS})
