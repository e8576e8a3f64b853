// Compiles the headers every test file shares, once; this program holds no tests.
