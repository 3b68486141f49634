// On/off values as people write them.
#include "base/Switch.h"

#include <gtest/gtest.h>

namespace nemvo {
namespace {

TEST(Switch, TheEightWordsInEitherCase) {
  // Case is ignored: any capitalisation of an accepted word gives its value.
  for (const char* on : {"1", "on", "ON", "yes", "Yes", "true", "TRUE"}) EXPECT_EQ(ParseSwitch(on), true) << on;
  for (const char* off : {"0", "off", "Off", "no", "NO", "false", "False"}) EXPECT_EQ(ParseSwitch(off), false) << off;
  // Anything else, empty text and leading spaces included, gives no value rather than false.
  for (const char* neither : {"", "2", "00", "onn", "y", "n", "enabled", " on", "o\xD1"})
    EXPECT_FALSE(ParseSwitch(neither).has_value()) << neither;
}

}  // namespace
}  // namespace nemvo
