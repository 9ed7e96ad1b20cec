/*
 * Hands out the paths that the build defines as macros for this file alone.
 */
#include "tests/keeper/build_paths.h"

namespace keeper_test {

const char* KeeperBinary() {
  return KEEPER_BINARY;
}
const char* LayoutOneSql() {
  return LAYOUT_ONE_SQL;
}
const char* LayoutTwoSql() {
  return LAYOUT_TWO_SQL;
}

}  // namespace keeper_test
