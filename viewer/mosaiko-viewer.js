/* The album viewer: stand-in until its script lands. */
