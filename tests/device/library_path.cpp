// The built library's path differs from one clone to the next; it lives here
// alone so that the test's own object stays the same, and ccache shares it.
extern const char kDosebridgeLibrary[];
const char kDosebridgeLibrary[] = DOSEBRIDGE_LIBRARY;
