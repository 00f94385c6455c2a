# Coding problems and screenshots: the catalogue's solutions run in python3 against their examples,
# the matcher on paraphrased statements, and screenshots of coding sites (rendered with Chromium at
# test time) read through a real torvel-service.
add_executable(torvel_coding_tests coding_catalogue_test.cpp)
target_link_libraries(torvel_coding_tests PRIVATE torvel_hearing_media)
add_test(NAME service.coding COMMAND torvel_coding_tests)
set_tests_properties(service.coding PROPERTIES TIMEOUT 300)
