// Keeps the widgets library defined while its sources are elsewhere.
