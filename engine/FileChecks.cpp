/*
 * Marks each file as not valid without opening it, and sets no field but IsValid.
 */
#include "FileChecks.h"

// Placeholder until the checks land.
void CheckFileTypes(const std::string&, ValidationInfoStruct& info) { info.IsValid = 0; }
void get_jpeg_size(const std::string&, ValidationInfoStruct& info) { info.IsValid = 0; }
void check_bmp_header(const std::string&, ValidationInfoStruct& info) { info.IsValid = 0; }
