# One direction of use between the project's folders: each folder's files include only headers of
# their own folder (by their bare name) and of the folders below it (by folder/name). An include
# that goes up, sideways, or to a header outside the folder by its bare name stops configuring.
#   project1_check_includes(FOLDER <dir> BELOW <folders...> FILES <files...>)
# The folders the check knows; an include of any other "x/..." is not the project's.
set(PROJECT1_FOLDERS core widgets xselection textbox filedialog components)

function(project1_check_includes)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "FOLDER" "BELOW;FILES")
    get_filename_component(own ${arg_FOLDER} NAME)
    foreach(file ${arg_FILES})
        file(STRINGS ${arg_FOLDER}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
        foreach(line ${includes})
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
            if(header MATCHES "^([^/]+)/")
                set(top ${CMAKE_MATCH_1})
                if(top IN_LIST PROJECT1_FOLDERS AND NOT top IN_LIST arg_BELOW AND NOT top STREQUAL own)
                    message(FATAL_ERROR "${arg_FOLDER}/${file} includes ${header}: "
                        "a file of ${own}/ may include only ${own}/ and what lies below it (${arg_BELOW})")
                endif()
            elseif(NOT EXISTS ${arg_FOLDER}/${header})
                message(FATAL_ERROR "${arg_FOLDER}/${file} includes ${header}, "
                    "which is not in its own folder")
            endif()
        endforeach()
    endforeach()
endfunction()

# A folder's library: its sources, checked as above, with the root of the tree as its include
# path, linking the folders below it publicly and Qt privately.
#   project1_layer(<name> BELOW <folders...> QT <Qt targets...> FILES <files...>)
function(project1_layer name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "BELOW;QT;FILES")
    project1_check_includes(FOLDER ${CMAKE_CURRENT_SOURCE_DIR} BELOW ${arg_BELOW} FILES ${arg_FILES})
    add_library(${name} STATIC ${arg_FILES})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/..)
    target_link_libraries(${name} PUBLIC ${arg_BELOW} PRIVATE ${arg_QT} project1_options)
endfunction()
