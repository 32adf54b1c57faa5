# The program's icon at each size of the desktop's icon theme, made at build time as PNGs for the
# theme and for the window. MAINICON.xpm is the picture drawn for 32 by 32 pixels; the sizes up to
# 48 are the same picture drawn pixel by pixel, each line and edge on a whole pixel, the large ones
# are rendered from project1.svg.
# PROJECT1_ICONS lists every size's PNG, PROJECT1_WINDOW_ICONS those the window takes beside
# MAINICON, as the resources icons/<size>x<size>.png.
find_package(Qt6 REQUIRED COMPONENTS Svg)
add_executable(IconToPng desktop/IconToPng.cpp)
target_link_libraries(IconToPng PRIVATE Qt6::Gui Qt6::Svg)

set(PROJECT1_ICONS)
set(PROJECT1_WINDOW_ICONS)
function(project1_icon size picture)
    set(folder ${CMAKE_CURRENT_BINARY_DIR}/icons/${size}x${size})
    set(icon ${folder}/project1.png)
    add_custom_command(OUTPUT ${icon}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
        COMMAND IconToPng ${CMAKE_CURRENT_SOURCE_DIR}/resources/${picture} ${size} ${icon}
        DEPENDS IconToPng resources/${picture}
        COMMENT "Drawing the ${size}x${size} icon from ${picture}")
    set(PROJECT1_ICONS ${PROJECT1_ICONS} ${icon} PARENT_SCOPE)
    if(NOT picture STREQUAL MAINICON.xpm)
        set_source_files_properties(${icon} PROPERTIES QT_RESOURCE_ALIAS icons/${size}x${size}.png)
        set(PROJECT1_WINDOW_ICONS ${PROJECT1_WINDOW_ICONS} ${icon} PARENT_SCOPE)
    endif()
endfunction()
project1_icon(16 project1-16.xpm)
project1_icon(24 project1-24.xpm)
project1_icon(32 MAINICON.xpm)
project1_icon(48 project1-48.xpm)
project1_icon(64 project1.svg)
project1_icon(128 project1.svg)
project1_icon(256 project1.svg)
