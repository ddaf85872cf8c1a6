
fire-small.ogg 
fire-large.ogg ¨"Fåç"Gç 