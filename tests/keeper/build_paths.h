// Where the build put what the keeper's tests run or read. The paths differ
// from one clone to the next, so they live in one small file of their own:
// everything else compiles to the same objects, which ccache then shares.
#pragma once

namespace keeper_test {

const char* KeeperBinary();
const char* LayoutOneSql();  // the schema of the first release
const char* LayoutTwoSql();  // the schema of the second

}  // namespace keeper_test
