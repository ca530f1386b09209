// Only the reader's sources see tinyxml2.
#include <tinyxml2.h>
