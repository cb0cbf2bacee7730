# The skin: the default pack (raw data 1) built from the committed pictures with pngpack at
# build time and verified there, and the layout's pictures as named raw data.
set(skin_dir ${CMAKE_CURRENT_LIST_DIR})
set(skin_pack ${CMAKE_CURRENT_BINARY_DIR}/skin.pack)

set(skin_pairs -1=${skin_dir}/skin.png)
set(skin_files ${skin_dir}/skin.png)
foreach(language 0 100)
  math(EXPR base "${language} + 50")
  set(names soft_check soft_check_over soft_check_disabled full_check_disabled full_check full_check_over
            start_disabled start start_over)
  foreach(name ${names})
    list(APPEND skin_pairs ${base}=${skin_dir}/${name}_${language}.png)
    list(APPEND skin_files ${skin_dir}/${name}_${language}.png)
    math(EXPR base "${base} + 1")
  endforeach()
endforeach()

add_custom_command(OUTPUT ${skin_pack}
  COMMAND pngpack -o ${skin_pack} ${skin_pairs}
  COMMAND pngpack --list ${skin_pack} > ${CMAKE_CURRENT_BINARY_DIR}/skin.pack.txt
  DEPENDS pngpack ${skin_files}
  COMMENT "Building and verifying the skin pack"
  VERBATIM)
add_custom_target(skin_pack ALL DEPENDS ${skin_pack})
updater_add_resource(RAW 1 ${skin_pack} DEPENDS skin_pack)

foreach(picture
    PB_BACKGROUND=progress_background PB_DECORATION=progress_decoration
    PB_FILE_BAR=progress_bar_file PB_FILE_PEAK=progress_peak_file
    PB_TOTAL_BAR=progress_bar_total PB_TOTAL_PEAK=progress_peak_total
    CLOSE_BTN=close CLOSE_BTN_OVER=close_over MIN_BTN=minimise MIN_BTN_OVER=minimise_over
    WEBSITE_BTN=website WEBSITE_BTN_OVER=website_over FLAG_LANG0=flag_0 FLAG_LANG100=flag_100)
  string(REPLACE "=" ";" pair ${picture})
  list(GET pair 0 resource_name)
  list(GET pair 1 file_name)
  updater_add_resource(RAW ${resource_name} ${skin_dir}/${file_name}.png)
endforeach()

if(UPDATER_GUI)
  add_subdirectory(${skin_dir}/generator ${CMAKE_CURRENT_BINARY_DIR}/skin-generator)
endif()
