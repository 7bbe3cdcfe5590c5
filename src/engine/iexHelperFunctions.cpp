// Thumbnail conversion (placeholder until the engine lands).
