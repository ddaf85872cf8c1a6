-- What the entry panel needs beyond its fields.
return {
    -- A game server seals the login with its RSA public key: its modulus and exponent as
    -- decimal text. No key is built in; the panel refuses to log in until one is set here.
    rsaModulus = '',
    rsaExponent = '65537',
    -- The world name sent to servers from client version 1200 on.
    worldName = '',
    -- The protocol features each client version has on (numbers of the client's feature list).
    features = {
        [1098] = { 1, 2, 3, 24, 50, 63 },
    },
}
