}}} not a source of the app
