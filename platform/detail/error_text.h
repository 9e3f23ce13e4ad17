#pragma once

// Returns the fixed English text for an error number left by a failed
// operation, or "Unknown error" for a number outside the table. The texts do
// not depend on the locale.
const char* error_text(int error_number);
