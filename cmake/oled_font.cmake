# A font of one's own: the glyphs of a BDF or PCF font in chosen Unicode ranges,
# generated at build time by Tools/fontgen for the firmwares that name it.
#
#   oled_add_font(NAME FONT_FILE RANGES range... [REPLACEMENT code])
#     NAME         the font's C name, a UnicodeFontDef declared in NAME.h
#     FONT_FILE    a BDF or PCF font, either of them gzipped, e.g. Debian's
#                  /usr/share/fonts/X11/misc/unifont.pcf.gz (xfonts-unifont)
#     RANGES       the code points to take: U+0020-U+007E 0xA0-0xFF 8364 ...
#     REPLACEMENT  the code point whose glyph is drawn for those the font lacks
#                  (default U+FFFD, else the font's default character, else a box)
#
#   oled_add_firmware(FIRMWARE SOURCES ... FONTS NAME ...) builds it in; the firmware
#   includes "NAME.h" and writes UTF-8 with it: OLED_WriteString("Grüße", NAME, WHITE).

# The folder of the generated sources is named OLED_fonts: the size report counts what
# comes from there among the fonts.
function(oled_add_font name font_file)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "REPLACEMENT" "RANGES")
  set(usage "oled_add_font(NAME FONT_FILE RANGES range... [REPLACEMENT code])")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_RANGES)
    message(FATAL_ERROR "oled_add_font(${name}): ${usage}")
  endif()
  if(NOT name MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
    message(FATAL_ERROR "oled_add_font(${name}): the name is no C identifier")
  endif()
  get_property(defined GLOBAL PROPERTY _OLED_FONT_SOURCE_${name} SET)
  if(defined)
    message(FATAL_ERROR "oled_add_font(${name}): there is a font of that name already")
  endif()
  cmake_path(ABSOLUTE_PATH font_file BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE font_path)
  if(NOT EXISTS ${font_path})
    message(FATAL_ERROR "oled_add_font(${name}): no font file ${font_path}")
  endif()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)

  cmake_path(SET fontgen_dir NORMALIZE "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../Tools/fontgen")
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/OLED_fonts)
  set(source ${dir}/${name}.cpp)
  set(replacement)
  if(arg_REPLACEMENT)
    set(replacement --replacement ${arg_REPLACEMENT})
  endif()
  add_custom_command(
    OUTPUT ${source} ${dir}/${name}.h
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${Python3_EXECUTABLE} ${fontgen_dir}/fontgen.py --font ${font_path} --name ${name}
            --ranges ${arg_RANGES} ${replacement} --output ${source}
    DEPENDS ${font_path} ${fontgen_dir}/fontgen.py ${fontgen_dir}/bdf.py ${fontgen_dir}/unicode_font.py
    COMMENT "Generating the font ${name} from ${font_file}"
    VERBATIM)
  # The target makes the font for firmwares in other folders as well.
  add_custom_target(oled_font_${name} DEPENDS ${source} ${dir}/${name}.h)
  set_property(GLOBAL PROPERTY _OLED_FONT_SOURCE_${name} ${source})
endfunction()
