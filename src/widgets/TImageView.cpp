// Image view (placeholder until the views land).
