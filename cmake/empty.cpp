// An empty translation unit, for a library that exists for its flags (the command glue's precompiled header).
