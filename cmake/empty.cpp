// Keeps a library whose sources are all optional buildable.
