/** Phones and other handhelds, by their name. */
export const isPhoneName = (name: string | null | undefined) => !!name && /phone|android|iphone|mobile/.test(name.toLowerCase());
